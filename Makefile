# make test   configure, build and run every test (plain, sanitizer and thread-sanitizer builds)
# make demo   build torvex-pca and run it on examples/usarrests.csv
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

# Every part of `make test`, in order.
TEST_PARTS = test-native test-asan test-tsan test-fuzz-replay

.PHONY: all deps test demo $(TEST_PARTS) fuzz-ci clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps.sh core tool

test: $(TEST_PARTS)

test-native: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, asserts on.
test-asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=address
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS) --target concurrency_test
	ctest --test-dir $(BUILD)-tsan --output-on-failure -L concurrency

# The fuzz targets (clang, libFuzzer) in $(BUILD)-fuzz: the committed corpus replayed once, and
# for CI a bounded fuzzing run of each target (FUZZ_SECONDS each). See fuzz/run.sh.
FUZZ_SECONDS ?= 60
test-fuzz-replay: deps
	scripts/install-deps.sh fuzz
	FUZZ_BUILD=$(BUILD)-fuzz JOBS=$(JOBS) fuzz/run.sh build
	FUZZ_BUILD=$(BUILD)-fuzz fuzz/run.sh replay

fuzz-ci: test-fuzz-replay
	FUZZ_BUILD=$(BUILD)-fuzz fuzz/run.sh ci $(FUZZ_SECONDS)

demo: all
	$(BUILD)/tools/torvex-pca/torvex-pca examples/usarrests.csv

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan
