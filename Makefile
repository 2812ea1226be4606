# Short forms of the two entry scripts, which need only bash and apt (they install make too):
# `make run` is scripts/run.sh (builds and starts Verdalo), `make test` is scripts/test.sh.
BUILD ?= build
BUILD_WIN ?= build-win

.PHONY: run test build build-win deps clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	ninja -C $(BUILD) verdalo

build-win: deps
	cmake -G Ninja -S . -B $(BUILD_WIN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	ninja -C $(BUILD_WIN) verdalo

run:
	BUILD=$(BUILD) bash scripts/run.sh $(ARGS)

test:
	BUILD=$(BUILD) BUILD_WIN=$(BUILD_WIN) bash scripts/test.sh

clean:
	rm -rf $(BUILD) $(BUILD_WIN)
