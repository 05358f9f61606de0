# make setup | build | run | test | bench
BUILD_DIR ?= build
FLAVOUR ?= local
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench clean

setup:
	@tools/setup.sh

build: setup
	ZELVON_FLAVOUR=$(FLAVOUR) npm run build
	cmake -S . -B $(BUILD_DIR) -DZELVON_FLAVOUR=$(FLAVOUR) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	npm test
	npm run test:browser
	cd tools/standin && npm test

bench: build
	$(BUILD_DIR)/benchmarks

run: build
	@tools/desktop_run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
