# make test   configure, build and run every test (plain, sanitizer and thread-sanitizer builds)
# make bench  build the benchmark and run it: torvex against LAPACK, GSL and Eigen, medians of 5
# make demo   build torvex-pca and run it on examples/usarrests.csv
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

# Every part of `make test`, in order.
TEST_PARTS = test-native test-asan test-tsan test-fuzz-replay test-windows test-aarch64 test-bench-smoke

.PHONY: all deps test demo $(TEST_PARTS) fuzz-ci dll bench bench-build clean

# Builds only: the packages come from `make deps` (which `make test` and `make demo` run first).
all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps.sh core tool

test: $(TEST_PARTS)

# The library and the tests built with warnings as errors, then run.
test-native: deps
	$(MAKE) all CMAKE_FLAGS="$(CMAKE_FLAGS) -DTORVEX_WERROR=ON"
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

# torvex.dll for 32-bit Windows hosts, cross-built with MinGW-w64: $(BUILD)-win32/analysis holds
# torvex.dll, its import library libtorvex.dll.a and torvex.def.
dll:
	scripts/install-deps.sh core windows
	cmake -S . -B $(BUILD)-win32 -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DTORVEX_BUILD_TESTS=OFF -DTORVEX_BUILD_EXAMPLES=OFF -DTORVEX_BUILD_TOOLS=OFF
	cmake --build $(BUILD)-win32 -j $(JOBS) --target torvex

# The DLL as Windows hosts use it, under Wine, against the native results (tests/windows).
test-windows: dll
	tests/windows/run-tests.sh $(BUILD) $(JOBS)

# The library and its tests built for 64-bit ARM Linux (no SSE2) with clang and run under qemu-user,
# with the native cases replayed word for word (tests/replay/run-aarch64.sh).
test-aarch64: deps
	scripts/install-deps.sh aarch64
	tests/replay/run-aarch64.sh $(BUILD) $(JOBS)

# The benchmark (bench/): its own build with the peers (LAPACKE, GSL, Eigen) and Google Benchmark.
BENCH_FLAGS ?= --scaling --benchmark_repetitions=15 --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
bench-build:
	scripts/install-deps.sh core bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTORVEX_BUILD_BENCH=ON \
	  -DTORVEX_BUILD_TESTS=OFF -DTORVEX_BUILD_EXAMPLES=OFF -DTORVEX_BUILD_TOOLS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS) --target torvex_bench

bench: bench-build
	$(BUILD)-bench/bench/torvex_bench $(BENCH_FLAGS)

# Every benchmark once, and the peers' results checked against torvex's.
test-bench-smoke: bench-build
	$(BUILD)-bench/bench/torvex_bench --benchmark_min_time=0

demo: deps
	$(MAKE) all
	$(BUILD)/tools/torvex-pca/torvex-pca examples/usarrests.csv

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-win32 $(BUILD)-win32-cases $(BUILD)-win32-host $(BUILD)-bench $(BUILD)-fuzz \
	  $(BUILD)-aarch64 $(BUILD)-aarch64-cases $(BUILD)-aarch64-gtest
