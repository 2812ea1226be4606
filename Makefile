# Every build is configured from a preset of CMakePresets.json (linux, windows, asan, tsan, fuzz).
# Short forms of the two entry scripts, which need only bash and apt (they install make too):
# `make run` is scripts/run.sh (builds and starts Verdalo), `make test` is scripts/test.sh.
BUILD ?= build
BUILD_WIN ?= build-win

.PHONY: run test build build-win windows deps deps-run deps-dist clean bench fuzz sanitize soak deb dist

# What each purpose installs: scripts/install-deps.sh run|dist|test.
deps:
	bash scripts/install-deps.sh test

deps-run:
	bash scripts/install-deps.sh run

deps-dist:
	bash scripts/install-deps.sh dist

build: deps-run
	cmake --preset linux -B $(BUILD) -DVERDALO_BUILD_TESTS=OFF
	ninja -C $(BUILD) verdalo

build-win: deps-dist
	cmake --preset windows -B $(BUILD_WIN) -DVERDALO_BUILD_TESTS=OFF
	ninja -C $(BUILD_WIN) verdalo

# The exe to hand out: dist/verdalo.exe, stripped, importing system DLLs only.
windows: build-win
	bash scripts/dist-exe.sh $(BUILD_WIN) dist
	ls -l dist/verdalo.exe

# The Debian package of the relay service: dist/verdalo-relay_<version>_amd64.deb.
deb: deps-dist
	cmake --preset linux -B $(BUILD)
	ninja -C $(BUILD) verdalo-relay
	bash scripts/make-deb.sh $(BUILD) dist

# Everything a user downloads, in dist/: verdalo.exe, verdalo-<version>-windows-x64.zip, the
# Debian packages of verdalo and verdalo-relay, and SHA256SUMS (scripts/make-dist.sh).
dist: deps-dist
	cmake --preset linux -B $(BUILD)
	ninja -C $(BUILD) verdalo verdalo-relay
	cmake --preset windows -B $(BUILD_WIN)
	ninja -C $(BUILD_WIN) verdalo
	bash scripts/make-dist.sh $(BUILD) $(BUILD_WIN) dist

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
