# The README's two commands: `make demo` and `make test`. Both install missing Debian packages first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
PREFIX ?= /usr/local
# CI's fuzz step: this many inputs per target with this libFuzzer seed, so the same tree gives the same answer.
FUZZ_RUNS ?= 20000
FUZZ_SEED ?= 1
CMAKE_GEN := -G Ninja
# Each step of the long targets prints its wall time (and, for .ci/run, records it: scripts/timed-step.sh).
STEP := scripts/timed-step.sh
# build/test-gcc and build/release compile the library with the same command in folders of their own: paths
# relative to the checkout let the second find the first's objects in ccache instead of compiling it again.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all demo test install docs bench bench-count fuzz fuzz-ci tsan tidy format format-check bootstrap clean

all: test

bootstrap:
	@scripts/bootstrap.sh

# The Release build in unity batches and with the flags build/test-gcc builds the same sources with (warnings are
# errors in both): what ships is what the g++ test run tested, and its objects come from ccache after that run.
build/release/build.ninja: CMakeLists.txt | bootstrap
	$(STEP) "configure release" cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON \
	  -DQOR_UNITY=ON

# One clang build serves the tests and the fuzz targets: the library is compiled once, with ASan, UBSan and the
# fuzzer's coverage instrumentation, in unity batches, with line tables only (enough for sanitizer reports).
build/test/build.ninja: CMakeLists.txt | bootstrap
	$(STEP) "configure clang" cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DQOR_SANITIZE=ON -DQOR_FUZZ=ON -DQOR_UNITY=ON \
	  -DQOR_BUILD_DEMO=OFF

# The tests again with the compiler and optimisation level of the Release build (g++, -O3), no sanitizers: the two
# compilers disagree where the code leans on what C++ leaves unspecified. Unity batches, no benchmarks, no demo.
build/test-gcc/build.ninja: CMakeLists.txt | bootstrap
	$(STEP) "configure g++" cmake -S . -B build/test-gcc $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQOR_UNITY=ON -DQOR_BUILD_DEMO=OFF \
	  -DQOR_BUILD_BENCH=OFF

# ThreadSanitizer over every test binary; too slow for CI, run by hand after concurrency work.
build/tsan/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DQOR_TSAN=ON -DQOR_UNITY=ON -DQOR_BUILD_DEMO=OFF

# clang-tidy reads the compile commands of a plain clang build of the library, testing/ and the demo (one file a
# command, no unity batches, no tests); configuring is all it needs, and configuring again picks up new files.
# TIDY_FILES, a regular expression on the paths, checks only the files it matches.
TIDY_FILES ?=
tidy: bootstrap
	cmake -S . -B build/tidy $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_BUILD_TYPE=Debug -DQOR_UNITY=OFF -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_DEMO=ON >/dev/null
	@scripts/run-tidy.sh build/tidy $(JOBS) '$(TIDY_FILES)'

# The sources against .clang-format (clang-format 16): format-check fails on a file that differs, format rewrites.
format-check: bootstrap
	@scripts/check-format.sh

format: bootstrap
	@scripts/check-format.sh --fix

demo: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target qor-demo qor-ad-service
	./build/release/qor-demo

# Both test runs happen even when the first fails; either failing fails the target.
test: bootstrap build/test/build.ninja build/test-gcc/build.ninja build/release/build.ninja
	@$(STEP) check-layers scripts/check-layers.py
	@$(STEP) check-api scripts/check-api.py
	@$(STEP) check-header-tags scripts/check-header-tags.py
	@$(STEP) check-format scripts/check-format.sh
	$(STEP) "build clang" cmake --build build/test -j $(JOBS)
	@status=0; $(STEP) "ctest clang" ctest --test-dir build/test -j $(JOBS) --output-on-failure || status=1; \
	  { $(STEP) "build g++" cmake --build build/test-gcc -j $(JOBS) && \
	    $(STEP) "ctest g++" ctest --test-dir build/test-gcc -j $(JOBS) --output-on-failure; } || status=1; \
	  if [ $$status -ne 0 ]; then echo "make test: failed under clang (build/test) or g++ (build/test-gcc)"; fi; \
	  exit $$status
	@$(STEP) check-install scripts/check-install.sh build/release $(JOBS)
	@$(STEP) header-cost scripts/header-cost.py
	$(STEP) "build demo" cmake --build build/release -j $(JOBS) --target qor-demo qor-demo-index-check qor-picture-check
	@$(STEP) check-samples scripts/check-samples.py build/release/qor-demo
	$(STEP) "demo index" ./build/release/qor-demo-index-check demo-output
	$(STEP) "demo pictures" ./build/release/qor-picture-check --diffs build/picture-diffs demo/reference demo-output

# The Release libraries (static and shared), their public headers, CMake package and pkg-config files, and the test
# ad service with its creatives, under PREFIX.
install: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target riraduzozave riraduzozave_shared qor-ad-service
	cmake --install build/release --prefix $(PREFIX)

# The API reference from the public headers, with Doxygen; a warning fails it.
docs: build/release/build.ninja
	@scripts/bootstrap.sh docs
	$(STEP) docs cmake --build build/release --target docs

bench: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@scripts/run-benchmarks.sh build/release

# Instructions and malloc calls per request and per load under callgrind, the SDK's path beside the bare library,
# start-up cancelled out: steady where wall times swing with the machine's load. At most BENCH_COUNT_JOBS runs at
# once: a loaded machine wakes the transports' threads more often, which the counts then show.
BENCH_COUNT_JOBS ?= 4
bench-count: bootstrap build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target qor_bench_HttpTransportBench qor_bench_TrackingBench \
	  qor_bench_SdkLoadBench
	@scripts/bench-count.py build/release $(BENCH_COUNT_JOBS)

fuzz: bootstrap build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target qor_fuzz_targets
	@scripts/run-fuzzers.sh build/test explore $(FUZZ_SECONDS) $(JOBS)

fuzz-ci: bootstrap build/test/build.ninja
	$(STEP) "build fuzz targets" cmake --build build/test -j $(JOBS) --target qor_fuzz_targets
	@$(STEP) fuzz scripts/run-fuzzers.sh build/test fixed $(FUZZ_RUNS) $(FUZZ_SEED) $(JOBS)

tsan: bootstrap build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest -j $(JOBS) --output-on-failure

clean:
	rm -rf build
