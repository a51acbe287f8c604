# The two set-up commands are `make demo` and `make test`; both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
CMAKE_FLAGS ?=

# The compiler cache is shared between clones of the repository on one machine.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build test test-fast test-asan tsan demo bench fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)

test: test-fast test-asan

# Every test program and the demo's runs under ThreadSanitizer (not part of `make test`). A report
# fails its test; the only ones set aside are inside Pango and fontconfig, listed with their
# reasons in scripts/tsan_suppressions.txt.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan_suppressions.txt second_deadlock_stack=1" \
	  ctest --output-on-failure -j$(JOBS)

# The demo needs the two libraries, the model packs and the demo itself (the packs and the portrait
# come with the demo's target), none of the test programs or benchmarks.
demo: configure
	cmake --build $(BUILD) -j$(JOBS) --target tavrex-demo
	bash scripts/run-demo.sh $(BUILD)

# The benchmarks measure beside outside references (OpenCV is installed for them only); the runs
# of a benchmark and its reference are interleaved, so the load of a shared machine hits both.
bench:
	@bash scripts/install-deps.sh --bench
	$(MAKE) build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true "$$b" || exit 1; done
	bash scripts/demo-runs.sh repeat 20 $(BUILD)/tavrex-demo --flow nfc --check
	bash scripts/demo-runs.sh repeat 20 $(BUILD)/tavrex-demo --flow full --language vi --check

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(patsubst fuzz/%.cpp,fuzz_%,$(wildcard fuzz/*.cpp))
	@failed=""; for f in $(FUZZ_BUILD)/fuzz_*; do [ -x "$$f" ] || continue; \
	  n=$${f##*/fuzz_}; mkdir -p $(FUZZ_BUILD)/corpus/$$n $(FUZZ_BUILD)/crashes/$$n; \
	  seeds=""; [ -d fuzz/corpus/$$n ] && seeds=fuzz/corpus/$$n; \
	  echo "== $$f"; "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$n/ $(FUZZ_BUILD)/corpus/$$n $$seeds || failed="$$failed $$n"; done; \
	  if [ -n "$$failed" ]; then echo "fuzz findings (inputs in $(FUZZ_BUILD)/crashes):$$failed"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
