# Quillet: `make run` builds and starts the app, `make test` runs every suite.
# Both install what is missing first (Debian packages, npm packages).

BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup setup-test ui native windows build run test bench clean format format-check

all: build

setup:
	scripts/setup.sh

setup-test:
	scripts/setup.sh --test

ui:
	cd ui && npm run build

native:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The native core and quillet-cli.exe for 64-bit Windows (MinGW-w64 cross
# compiler; `scripts/setup.sh --test` installs it).
windows:
	cmake -S . -B $(WINDOWS_BUILD) --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

build: setup
	$(MAKE) ui
	$(MAKE) native

run: build
	$(BUILD)/bin/quillet

test: setup-test
	$(MAKE) format-check
	$(MAKE) ui
	$(MAKE) native
	scripts/test.sh $(BUILD)

# Benchmarks (not part of the tests): native micro-benchmarks in a Release
# build, then the app's start-up, memory and bridge round trip under Xvfb,
# then every command at the limits of its inputs (time and peak memory), then
# results read from a drawn casino window (2,000 of them).
bench: setup-test
	$(MAKE) ui
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DQUILLET_WITH_BENCH=ON -DQUILLET_WITH_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bin/quillet_bench
	scripts/bench-app.sh $(BUILD)-bench
	scripts/bench-limits.sh $(BUILD)-bench
	scripts/with-display.sh node ui/scripts/screen-reading-bench.mjs --cli $(BUILD)-bench/bin/quillet-cli

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(WINDOWS_BUILD) ui/build ui/.svelte-kit

# One style for the whole tree: clang-format for the C++, Prettier for ui/.
CXX_SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc'

format:
	$(CXX_SOURCES) | xargs -0 -r clang-format -i
	cd ui && npx prettier --write --log-level warn .

format-check:
	@$(CXX_SOURCES) | xargs -0 -r clang-format --dry-run --Werror
	@cd ui && npx prettier --check --log-level warn . && echo "format: ok"
