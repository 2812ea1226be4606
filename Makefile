# Every build is configured from a preset of CMakePresets.json (linux, windows, asan, tsan, fuzz).
# Short forms of the two entry scripts, which need only bash and apt (they install make too):
# `make run` is scripts/run.sh (builds and starts Verdalo), `make test` is scripts/test.sh.
BUILD ?= build
BUILD_WIN ?= build-win

.PHONY: run test build build-win windows deps clean bench fuzz sanitize soak deb

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset linux -B $(BUILD)
	ninja -C $(BUILD) verdalo

build-win: deps
	cmake --preset windows -B $(BUILD_WIN)
	ninja -C $(BUILD_WIN) verdalo

# The exe to hand out: dist/verdalo.exe, stripped, importing system DLLs only.
windows: build-win
	mkdir -p dist
	x86_64-w64-mingw32-strip -o dist/verdalo.exe $(BUILD_WIN)/verdalo.exe
	cmake -DEXE=dist/verdalo.exe -DOBJDUMP=x86_64-w64-mingw32-objdump \
	  -DALLOWED=$$(sed -n 's/^VERDALO_WINDOWS_SYSTEM_DLLS:STRING=//p' $(BUILD_WIN)/CMakeCache.txt | tr ';' ',') \
	  -P cmake/check_imports.cmake
	ls -l dist/verdalo.exe

# The Debian package of the relay service: dist/verdalo-relay_<version>_amd64.deb.
deb: deps
	cmake --preset linux -B $(BUILD)
	ninja -C $(BUILD) verdalo-relay
	bash scripts/make-deb.sh $(BUILD) dist

run:
	BUILD=$(BUILD) bash scripts/run.sh $(ARGS)

test:
	BUILD=$(BUILD) BUILD_WIN=$(BUILD_WIN) bash scripts/test.sh

# Builds and runs every benchmark; results in bench/results/, see docs/performance.md.
bench:
	bash scripts/bench.sh

clean:
	rm -rf $(BUILD) $(BUILD_WIN) dist

# Each fuzz target for FUZZ_SECONDS (default 180) in the ASan+UBSan build.
fuzz: deps
	bash scripts/fuzz.sh

# The suites labelled asan under ASan+UBSan, those labelled tsan under TSan (see tests/CMakeLists.txt).
sanitize: deps
	bash scripts/sanitize.sh

# A bounded soak of the real program on loopback: SOAK_MINUTES (default 10).
soak: build
	[ -d node_modules/ws ] || npm ci --no-audit --no-fund
	node bench/soak/soak.mjs --minutes $${SOAK_MINUTES:-10}
