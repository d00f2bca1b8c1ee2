BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps bench-deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --with-tests

bench-deps:
	@scripts/install-deps.sh --with-bench

configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: deps configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) && echo "Build time: $$(( $$(date +%s) - start )) s"

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "error: no display to show the viewer on; run it as: xvfb-run make run" >&2; exit 1; fi
	@$(BUILD_DIR)/app/serevin

test: test-deps configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) && echo "Build time: $$(( $$(date +%s) - start )) s"
	@scripts/run-tests.sh $(BUILD_DIR) $(JOBS) $(CTEST_ARGS)

bench: bench-deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DSEREVIN_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target serevin_bench
	@$(BUILD_DIR)/benchmarks/serevin_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
