# Entry points. Each target does its own set-up: missing Debian packages are
# installed first (scripts/setup.sh), then CMake configures and builds.
JOBS     ?= $(shell nproc)
GEN      := -G Ninja
COMMON   := -DQN_WERROR=ON
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
FUZZ_SECONDS ?= 20
PREFIX   ?= /usr/local

.PHONY: all deps build demo test install test-asan test-tsan bench fuzz clean

all: build

deps:
	@scripts/setup.sh

build/default/build.ninja: | deps
	cmake -S . -B build/default $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(COMMON)

build: deps build/default/build.ninja
	cmake --build build/default -j $(JOBS)

# The main job, end to end through the sample host.
demo: build
	build/default/bin/samplehost build/demo

test: build
	ctest --test-dir build/default -j $(JOBS) --output-on-failure

# The libraries, their headers, pkg-config files, CMake package, data and
# stand-ins, below PREFIX.
install: build
	cmake --install build/default --prefix $(PREFIX)

test-asan: deps
	cmake -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=address,undefined $(COMMON)
	cmake --build build/asan -j $(JOBS)
	$(SANITIZE_ENV) ctest --test-dir build/asan -j $(JOBS) --output-on-failure

# ThreadSanitizer over the suites that exercise threads (all of them by default).
# Without -Werror: gcc's object-size warnings misfire on thread-instrumented code.
TSAN_TESTS ?= .
test-tsan: deps
	cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_SANITIZE=thread -DQN_WERROR=OFF
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build/tsan -j $(JOBS) -R '$(TSAN_TESTS)' --output-on-failure

# Release (-O3) for measuring; warnings are enforced by the other builds, and
# gcc 12's -O3 bounds warnings misfire on bounded snprintf and string concatenation.
bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DQN_BENCH=ON -DQN_WERROR=OFF
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_FUZZ=ON $(COMMON)
	cmake --build build/fuzz -j $(JOBS)
	scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
