# make test   configure, build and run every test (plain, sanitizer, thread-sanitizer and 32-bit
#             sanitizer builds, the fuzz corpus, both Windows DLLs under Wine)
# make bench  build the benchmark and run it: torvex against LAPACK, GSL and Eigen, each call timed for
#             throughput and for latency, medians of 15
# make demo   build torvex-pca and run it on examples/usarrests.csv
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

# Every part of `make test`, in order.
TEST_PARTS = test-native test-asan test-tsan test-m32 test-fuzz-replay test-windows test-aarch64 test-dist test-bench-smoke

.PHONY: all deps test demo $(TEST_PARTS) fuzz-ci dll dll64 exe exe64 dist bench bench-build clean

# Builds only: the packages come from `make deps` (which `make test` and `make demo` run first).
all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps.sh core tool hosts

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

# The concurrency tests under ThreadSanitizer: the library's, and torvex-pca's reader, which reads
# a regular file ahead on a thread of its own.
test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS) --target concurrency_test csv_test
	ctest --test-dir $(BUILD)-tsan --output-on-failure -L concurrency
	$(BUILD)-tsan/tests/tool/csv_test --gtest_brief=1

# The 32-bit Linux build (-m32) under AddressSanitizer and UndefinedBehaviorSanitizer, for the code
# only a 32-bit processor runs (the x87 control word, the stack realigned at the entry, a 32-bit
# size_t): the whole suite, GoogleTest built for it from Debian's sources, then the fuzz corpus
# replayed through the 32-bit fuzz targets (clang).
M32 = $(abspath $(BUILD))-m32
M32_TOOLCHAIN = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-m32.cmake
test-m32: deps
	scripts/install-deps.sh m32 fuzz
	cmake -S /usr/src/googletest -B $(M32)-gtest $(M32_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(M32)-gtest/prefix >/dev/null
	cmake --build $(M32)-gtest -j $(JOBS) --target install >/dev/null
	cmake -S . -B $(M32) $(M32_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=address \
	  -DCMAKE_PREFIX_PATH=$(M32)-gtest/prefix
	cmake --build $(M32) -j $(JOBS)
	ctest --test-dir $(M32) --output-on-failure -j $(JOBS)
	cmake -S fuzz -B $(M32)-fuzz $(M32_TOOLCHAIN) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(M32)-fuzz -j $(JOBS)
	FUZZ_BUILD=$(M32)-fuzz fuzz/run.sh replay

# The fuzz targets (clang, libFuzzer) in $(BUILD)-fuzz: the committed corpus replayed once, and
# for CI a bounded fuzzing run of each target (FUZZ_SECONDS each). See fuzz/run.sh.
FUZZ_SECONDS ?= 60
test-fuzz-replay: deps
	scripts/install-deps.sh fuzz
	FUZZ_BUILD=$(BUILD)-fuzz JOBS=$(JOBS) fuzz/run.sh build
	FUZZ_BUILD=$(BUILD)-fuzz fuzz/run.sh replay

fuzz-ci: test-fuzz-replay
	FUZZ_BUILD=$(BUILD)-fuzz fuzz/run.sh ci $(FUZZ_SECONDS)

# torvex.dll for Windows hosts, cross-built with MinGW-w64: $(BUILD)-win32/analysis (x86, make dll)
# and $(BUILD)-win64/analysis (x64, make dll64) hold torvex.dll, its import library libtorvex.dll.a
# and torvex.def; make exe and make exe64 add tools/torvex-pca/torvex-pca.exe in the same trees.
# $(1): build tree suffix, $(2): toolchain (cmake/mingw-$(2).cmake), $(3): targets
define cross_build
	scripts/install-deps.sh core tool windows
	cmake -S . -B $(BUILD)-$(1) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-$(2).cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DTORVEX_BUILD_TESTS=OFF -DTORVEX_BUILD_EXAMPLES=OFF -DTORVEX_BUILD_TOOLS=ON
	cmake --build $(BUILD)-$(1) -j $(JOBS) --target $(3)
endef
dll:
	$(call cross_build,win32,i686,torvex)
dll64:
	$(call cross_build,win64,x86_64,torvex)
exe:
	$(call cross_build,win32,i686,torvex torvex-pca)
exe64:
	$(call cross_build,win64,x86_64,torvex torvex-pca)

# Both DLLs as Windows hosts use them, and both torvex-pca.exe, under Wine, against the native
# results (tests/windows).
test-windows: exe exe64
	tests/windows/run-tests.sh $(BUILD) $(JOBS) win32 win64

# The release archives in dist/ (scripts/dist.sh): torvex-<version>-windows-x86.zip and -x64.zip,
# torvex-<version>-linux-x86_64.tar.gz, the .deb, and SHA256SUMS.
dist: all exe exe64
	scripts/install-deps.sh dist
	scripts/dist.sh $(BUILD) dist

# The archives unpacked and used as their users use them (tests/dist), Wine from the Windows tests.
test-dist: dist test-windows
	tests/dist/check-dist.sh dist $(BUILD)-dist-check $(BUILD)-win-cases/worked_example \
	  $(BUILD)/tools/torvex-pca/torvex-pca $(BUILD)-win32-host/wine-run $(BUILD)-win64-host/wine-run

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
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-win32 $(BUILD)-win64 $(BUILD)-win-cases $(BUILD)-win32-host \
	  $(BUILD)-win64-host $(BUILD)-win64-two-lanes $(BUILD)-bench $(BUILD)-fuzz \
	  $(BUILD)-m32 $(BUILD)-m32-gtest $(BUILD)-m32-fuzz $(BUILD)-dist-check dist \
	  $(BUILD)-aarch64 $(BUILD)-aarch64-cases $(BUILD)-aarch64-gtest
