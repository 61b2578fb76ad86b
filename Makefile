# The two commands a newcomer needs: `make play` and `make test`. Everything else is for developers.
.PHONY: setup play test test-asan test-arm64 check-android bench fuzz demo tracks soak web serve-web test-web clean

JOBS ?= $(shell nproc)

setup:
	@bash scripts/setup.sh

build/dev/build.ninja: CMakeLists.txt CMakePresets.json cmake/Targets.cmake
	@cmake --preset dev >/dev/null

play: setup build/dev/build.ninja
	@cmake --build --preset dev --target timberdash -- -j$(JOBS)
	./build/dev/app/timberdash

test: setup
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -- -j$(JOBS)
	@ctest --preset dev -j$(JOBS)

test-asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -- -j$(JOBS)
	@ctest --preset asan -j$(JOBS)

# The whole suite cross-built for 64-bit ARM and run under qemu-user, then every stage played by
# the native player and the ARM64 one, their per-frame state digests compared.
test-arm64: setup
	@bash scripts/setup-arm64.sh
	@cmake --preset arm64 >/dev/null
	@cmake --build --preset arm64 -- -j$(JOBS)
	@ctest --preset arm64
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target timberdash-play -- -j$(JOBS)
	@bash scripts/compare-cpus.sh

# The __ANDROID__ code compiled (not linked) against the JDK's jni.h and SDL's Android declarations.
check-android: setup
	@bash scripts/setup-arm64.sh --android-check
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target td_android_check -- -j$(JOBS)
	@echo "check-android: the Android branches compile"

bench: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -- -j$(JOBS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# Every stage played headless from its input track: a line per stage, contact sheets in out/demo.
demo: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target timberdash-play -- -j$(JOBS)
	./build/release/app/timberdash-play --demo --out out/demo

# Each stage's input track made again from its route (assets/Tracks/Stage_N.route) by a steering
# finger, checked to clear; STAGES="2 5" for some. A stage that fails keeps its old track.
STAGES ?= 1 2 3 4 5 6 7 8
tracks: setup
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target timberdash-play -- -j$(JOBS)
	@rc=0; for n in $(STAGES); do ./build/dev/app/timberdash-play --make-track $$n || rc=1; done; exit $$rc

# The game played headless by made-up fingers of every kind over every stage, in one process
# under ASan+UBSan, for SOAK_MINUTES: fails on a sanitizer report, a NaN or infinite position or
# velocity, an attempt with no outcome, a frame over the draw-call budget or a growing heap.
SOAK_MINUTES ?= 3
soak: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan --target timberdash-soak -- -j$(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ./build/asan/app/timberdash-soak --seconds $$(( $(SOAK_MINUTES) * 60 ))

FUZZ_SECONDS ?= 60
# FUZZ_TARGETS="fuzz_track fuzz_save" runs only those. A target's extra libFuzzer flags, if it
# needs any, are in fuzz/<target>.flags.
FUZZ_TARGETS ?= $(basename $(notdir $(wildcard fuzz/fuzz_*.cpp)))
fuzz:
	@bash scripts/setup.sh fuzz
	@cmake --preset fuzz >/dev/null
	@# Only the fuzz targets: clang 14 cannot emit debug info for our coroutines under the fuzzer flags.
	@cmake --build --preset fuzz --target $(FUZZ_TARGETS) -- -j$(JOBS)
	@# A finding in one target does not keep the others from running; any finding fails the run.
	@failed=""; for name in $(FUZZ_TARGETS); do \
	  f=build/fuzz/fuzz/$$name; mkdir -p build/fuzz/corpus/$$name; \
	  echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$(cat fuzz/$$name.flags 2>/dev/null) \
	    build/fuzz/corpus/$$name fuzz/seeds/$$name || failed="$$failed $$name"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: findings in$$failed"; exit 1; fi

# The game as a web page in build/web (emscripten, WebGL 2); the libraries are built for it once.
web: setup
	@bash scripts/setup-web.sh
	@cmake --preset web >/dev/null
	@cmake --build --preset web -- -j$(JOBS)
	@python3 scripts/web/size.py build/web

HOST ?= 127.0.0.1
serve-web: web
	@HOST=$(HOST) python3 scripts/web/serve.py build/web

# The page in headless chromium with a phone's viewport and touch; stage 1's track replayed in
# the page must end in the same state as in timberdash-play.
test-web: web
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target timberdash-play -- -j$(JOBS)
	@node --test web/test/page.test.mjs

clean:
	rm -rf build
