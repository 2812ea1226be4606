# Two entry points: `make run` builds and starts Verdalo; `make test` builds and runs every test.
BUILD ?= build
BUILD_WIN ?= build-win

.PHONY: run test build build-win deps clean fuzz sanitize soak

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

clean:
	rm -rf $(BUILD) $(BUILD_WIN)

# Each fuzz target for FUZZ_SECONDS (default 180) in the ASan+UBSan build.
fuzz: deps
	bash scripts/fuzz.sh

# The unit, protocol and hostile suites under ASan+UBSan, the concurrency paths under TSan.
sanitize: deps
	bash scripts/sanitize.sh

# A bounded soak of the real program on loopback: SOAK_MINUTES (default 10).
soak: build
	[ -d node_modules/ws ] || npm ci --no-audit --no-fund
	node bench/soak/soak.mjs --minutes $${SOAK_MINUTES:-10}
