# Two entry points: `make run` builds and starts Verdalo; `make test` builds and runs every test.
BUILD ?= build
BUILD_WIN ?= build-win

.PHONY: run test build build-win deps clean bench

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	ninja -C $(BUILD) verdalo

build-win: deps
	cmake -G Ninja -S . -B $(BUILD_WIN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	ninja -C $(BUILD_WIN) verdalo

run: build
	./$(BUILD)/verdalo $(ARGS)

test:
	bash scripts/test.sh

# Builds and runs every benchmark; results in bench/results/, see docs/performance.md.
bench:
	bash scripts/bench.sh

clean:
	rm -rf $(BUILD) $(BUILD_WIN)
