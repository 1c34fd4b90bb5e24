# Quillet: `make run` builds and starts the app, `make test` runs every suite.
# Both install what is missing first (Debian packages, npm packages).

BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup setup-test ui native windows build run test bench package clean format format-check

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

# quillet.exe, quillet-cli.exe and the native suites for 64-bit Windows
# (MinGW-w64 cross compiler; `scripts/setup.sh --test` installs it). The
# WebView2 SDK is restored into the build folder with `dotnet` on first
# configure; Tesseract is cross-built once per machine into ~/.cache/quillet
# (scripts/build-windows-tesseract.sh).
windows:
	$(MAKE) ui
	tesseract=$$(scripts/build-windows-tesseract.sh) && \
	  cmake -S . -B $(WINDOWS_BUILD) --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DQUILLET_WINDOWS_TESSERACT=$$tesseract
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
# quillet-cli given input far over the size limit (peak memory, time to refuse), then
# spins in the app against a bare WebKitGTK page (frame time, simulation pace,
# memory, save time), then results read from a drawn casino window (2,000 of them),
# then from a drawn lobby of twelve tables (2,000 in all, with the reading round's time).
bench: setup-test
	$(MAKE) ui
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DQUILLET_WITH_BENCH=ON -DQUILLET_WITH_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bin/quillet_bench
	scripts/bench-app.sh $(BUILD)-bench
	scripts/bench-journal-app.sh $(BUILD)-bench
	scripts/bench-limits.sh $(BUILD)-bench
	node bench/cli.mjs $(BUILD)-bench
	scripts/bench-spins-app.sh $(BUILD)-bench
	scripts/with-display.sh node ui/scripts/screen-reading-bench.mjs --cli $(BUILD)-bench/bin/quillet-cli
	scripts/with-display.sh node ui/scripts/lobby-reading-bench.mjs --cli $(BUILD)-bench/bin/quillet-cli

# The packages a player installs, in dist/: a Debian package (quillet,
# quillet-cli, desktop entry, icon), a Windows zip (quillet.exe,
# quillet-cli.exe, WebView2Loader.dll, LISEZMOI.txt, tessdata/eng.traineddata)
# and a Windows installer with the same files (wixl). Release builds of their
# own, without the test-only hooks.
PACKAGE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DQUILLET_WITH_TESTS=OFF -DQUILLET_TEST_HOOKS=OFF \
  -DQUILLET_UI_DIST=$(CURDIR)/ui/build-player

package: setup-test
	cd ui && QUILLET_TEST_HOOKS=OFF QUILLET_UI_OUT=build-player npm run build
	cmake -S . -B $(BUILD)-package $(PACKAGE_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-package -j $(JOBS)
	cd $(BUILD)-package && rm -f quillet_*.deb && cpack -G DEB
	tesseract=$$(scripts/build-windows-tesseract.sh) && \
	  cmake -S . -B $(WINDOWS_BUILD)-package --toolchain cmake/mingw-w64-x86_64.cmake $(PACKAGE_FLAGS) \
	    -DQUILLET_WINDOWS_TESSERACT=$$tesseract
	cmake --build $(WINDOWS_BUILD)-package -j $(JOBS)
	@test -f $(WINDOWS_BUILD)-package/bin/quillet.exe || \
	  { echo "package: quillet.exe was not built (WebView2 SDK not restored)" >&2; exit 1; }
	cd $(WINDOWS_BUILD)-package && rm -f quillet-*.zip quillet-*.msi && cpack -G ZIP
	cmake --build $(WINDOWS_BUILD)-package --target msi
	mkdir -p dist
	cp $(BUILD)-package/quillet_*.deb $(WINDOWS_BUILD)-package/quillet-*-win64.zip \
	  $(WINDOWS_BUILD)-package/quillet-*-win64.msi dist/
	@ls -l dist

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-package $(WINDOWS_BUILD) $(WINDOWS_BUILD)-package dist ui/build ui/build-player ui/.svelte-kit

# One style for the whole tree: clang-format for the C++, Prettier for ui/.
CXX_SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc'

format:
	$(CXX_SOURCES) | xargs -0 -r clang-format -i
	cd ui && npx prettier --write --log-level warn .

format-check:
	@$(CXX_SOURCES) | xargs -0 -r clang-format --dry-run --Werror
	@cd ui && npx prettier --check --log-level warn . && echo "format: ok"
