# The two commands of the README: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
# The QR tests again, built as where zxing-cpp offers no finder search for the QR search to count with.
FALLBACK_BUILD ?= $(BUILD)-no-finder-count
JOBS ?= $(shell nproc)
# A second build folder compiles mostly what the first one did: a compiler cache, where there is one,
# spares that.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: deps configure build build-program run test test-qr-fallback bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) >/dev/null

# Everything: the program, the tests and the benchmarks.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, with what it runs beside it (its shims are put next to it by the configure step), so
# that the window comes up without waiting for the tests to compile.
build-program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target lumo-file-sorter

run: build-program
	@scripts/run $(BUILD)/bin/lumo-file-sorter

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)
	@$(MAKE) --no-print-directory test-qr-fallback

# Only the QR tests' binary is built there, and only they run.
test-qr-fallback: deps
	@cmake -S . -B $(FALLBACK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_QR_FINDER_COUNT=OFF $(LAUNCHER) >/dev/null
	@cmake --build $(FALLBACK_BUILD) -j $(JOBS) --target test_qr
	@cd $(FALLBACK_BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS) -L '^qr$$'

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD) $(FALLBACK_BUILD)
