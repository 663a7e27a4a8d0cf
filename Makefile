# The two commands of the README: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build build-program run test bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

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

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
