# make setup | build | program | run | test | bench | release | windows
BUILD_DIR ?= build
FLAVOUR ?= local
JOBS ?= $(shell nproc)

.PHONY: setup configure build program run test bench release windows clean

setup:
	@tools/setup.sh

# The pages (dist/), which the program embeds, and the build tree.
configure: setup
	ZELVON_FLAVOUR=$(FLAVOUR) npm run build
	cmake -S . -B $(BUILD_DIR) -DZELVON_FLAVOUR=$(FLAVOUR) >/dev/null

# Everything, the unit tests and benchmarks (the pages' one too) included.
build: configure
	BENCH_OUT=$(BUILD_DIR)/bench-web npm run build:bench
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what `make run` starts.
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zelvon

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	npm test
	npm run test:browser
	cd tools/standin && npm test

bench: build
	$(BUILD_DIR)/benchmarks
	tests/desktop/perf.sh $(BUILD_DIR) 30 3
	node tests/bench/sync-idle/run.mjs

# The release flavour: release policy and the maker's service addresses.
release: setup
	ZELVON_FLAVOUR=release npm run build
	cmake -S . -B build-release -DZELVON_FLAVOUR=release >/dev/null
	cmake --build build-release -j $(JOBS)

# The Windows program, cross-built with mingw-w64 against the fetched WebView2 SDK.
windows: setup
	@tools/windows_build.sh $(FLAVOUR) build-windows $(JOBS)

run: program
	@tools/desktop_run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-release build-windows
