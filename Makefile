# The two commands of the README: `make run` and `make test`. Both set up the machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DLUMARO_WERROR=ON
endif

.PHONY: all bootstrap configure build test run bench bench-deps bench-compare clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Starts the window on the current display (DISPLAY or WAYLAND_DISPLAY); it ends when the window closes.
run: build
	@$(BUILD)/desktop/lumaro

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.5; done

# The side-by-side benchmark against other tools (bench/compare), written to bench/RESULTS.md.
bench-deps:
	@bench/compare/deps

bench-compare: build bench-deps
	@/usr/bin/python3 bench/compare/run.py --cli $(BUILD)/cli/lumaro-cli

clean:
	rm -rf $(BUILD)

# The Debian package, built by CPack: $(BUILD)/lumaro_<version>_<arch>.deb.
.PHONY: package
package: build
	@cmake --build $(BUILD) --target package
