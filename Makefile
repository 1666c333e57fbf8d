# The two commands of the README: `make run` and `make test`. Both set up the machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Under CI warnings are errors in every build (normal, sanitizer, fuzz), also when
# CMAKE_FLAGS is given on the command line, which a plain += could not extend.
ifdef CI
override CMAKE_FLAGS += -DLUMARO_WERROR=ON
endif

# The sanitizer build of the C++ suites and the fuzz build live beside the normal one.
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# The C++ test executables (engine, commands, lumaro-cli); the window shell and the
# interface's suites are left out of the sanitizer build. Both builds use Ninja, which builds
# a list of targets in parallel where make would take them one by one.
ASAN_TARGETS = $(basename $(notdir $(wildcard engine/tests/*_test.cpp))) \
	$(addprefix commands_,$(basename $(notdir $(wildcard commands/tests/*_test.cpp)))) cli_test lumaro-cli

.PHONY: all bootstrap configure build test test-asan fuzz-build fuzz format-check run bench bench-deps \
	bench-compare clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every suite in the normal build, the C++ suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for 60 seconds from its committed seeds;
# first of all, the C++ sources' layout against .clang-format.
test: build
	@scripts/check-format
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory fuzz-build
	@fuzz/run.sh $(FUZZ_BUILD) 60 $(JOBS) --fresh

test-asan: bootstrap
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_SANITIZE=address,undefined \
		-DLUMARO_SHELL=OFF -DLUMARO_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(ASAN_TARGETS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L '^(engine|commands|cli)$$'

# libFuzzer needs clang; this configuration builds nothing but the fuzz targets.
fuzz-build: bootstrap
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
		-DCMAKE_CXX_COMPILER=clang++-16 -DLUMARO_FUZZ=ON -DLUMARO_TESTS=OFF -DLUMARO_BENCH=OFF \
		-DLUMARO_SHELL=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# Each fuzz target for FUZZ_SECONDS, JOBS at a time; the corpus grows in $(FUZZ_BUILD)/fuzz-corpus.
fuzz: fuzz-build
	@fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# The C++ files tracked by git against .clang-format; scripts/check-format --fix rewrites them.
format-check: bootstrap
	@scripts/check-format

# Starts the window on the current display (DISPLAY or WAYLAND_DISPLAY); it ends when the window closes.
run: build
	@$(BUILD)/desktop/lumaro

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.5; done

# The side-by-side benchmark against other tools (bench/compare), written to bench/RESULTS.md.
bench-deps:
	@bench/compare/deps

bench-compare: build bench-deps
	@/usr/bin/python3 bench/compare/run.py --cli $(BUILD)/cli/lumaro-cli --floor $(BUILD)/bench/lumaro-floor

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# The Debian package, built by CPack: $(BUILD)/lumaro_<version>_<arch>.deb.
.PHONY: package
package: build
	@cmake --build $(BUILD) --target package
