# Two commands set everything up on a fresh machine:
#   make run    build the two programs, prepare a bench folder and start the utility in it
#   make check  build and run every test
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
BENCH_DIR  ?= bench-folder
JOBS       ?= $(shell nproc)
# ON: compiler warnings fail the build (as in CI).
WERROR     ?= OFF
# make install: where the programs, manual pages and completions go, and an
# optional staging root in front of it.
PREFIX     ?= /usr/local
DESTDIR    ?=
MAKEFLAGS  += --no-print-directory

# The programs `make run` uses, from the build unless given on the command
# line (`make bench-folder QUORVEX_DRIVE=...`); the environment's are not used.
QUORVEX        = $(abspath $(BUILD))/quorvex
QUORVEX_DRIVE  = $(abspath $(BUILD))/quorvex-drive

PACKAGES = cmake g++ make python3 libgtest-dev libgmock-dev libbenchmark-dev \
           libncurses-dev ninja-build tmux clang libclang-rt-14-dev groff-base \
           pkg-config libiscsi-dev tgt man-db dpkg-dev \
           chromium chromium-driver slurm-wlm munge parallel openssh-server openssh-client \
           lintian strace gzip libxxhash-dev

.PHONY: all deps configure build programs installed run bench-folder check install package reproducible sanitize bench \
        bench-timeout campaign campaign-folders fuzz soak clean

all: build

# Installs whatever Debian package of the list is missing (machines run as root).
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing) \
	    || { echo "could not install:$$missing" >&2; exit 1; }; \
	fi

# A build folder is made for Ninja, which keeps every job busy across the
# targets; one made before keeps the generator it was made for.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

configure: deps
	@cmake -S . -B $(BUILD) $(call generator,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what `make run` starts, so that the first start does not wait for the
# tests and benchmarks to build.
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvex quorvex-drive

run: programs
	@$(MAKE) bench-folder
	@cd "$(BENCH_DIR)" && "$(QUORVEX)"

# A drive image and the sample files, each made only where it is missing: an
# operator's own files are never overwritten.  The utility looks names up
# without regard to case, so a file counts as there in any case.  The samples
# are written into a scratch folder inside the bench folder and moved from
# there, so that each arrives whole.
bench-folder:
	@mkdir -p "$(BENCH_DIR)"
	@[ -e "$(BENCH_DIR)/korva.drive" ] || "$(QUORVEX_DRIVE)" create "$(BENCH_DIR)/korva.drive"
	@scratch=$$(mktemp -d "$(BENCH_DIR)/.samples.XXXXXX") || exit 1; \
	trap 'rm -rf "$$scratch"' EXIT; \
	"$(QUORVEX_DRIVE)" samples "$$scratch" || exit 1; \
	added=""; \
	for sample in "$$scratch"/*; do \
	  name=$${sample##*/}; \
	  ls -A "$(BENCH_DIR)" | grep -qixF -- "$$name" && continue; \
	  mv "$$sample" "$(BENCH_DIR)/$$name" || exit 1; \
	  added="$$added $$name"; \
	done; \
	[ -z "$$added" ] || echo "$(BENCH_DIR): added$$added"

# JOBS bounds the tests too: ctest runs that many slots' worth at once (a
# test that runs processes side by side takes more than one, see
# tests/CMakeLists.txt).
check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Everything install and package put in place, built first: the three
# programs, their compressed manual pages, the package's changelog.
installed: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvex_programs

install: installed
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package (quorvex_VERSION_ARCH.deb) in the build folder.
package: installed
	@cd $(BUILD) && cpack -G DEB

# Two builds of the programs from this source in two folders of different
# names: their stripped binaries must be identical.  Not part of `make
# check`, since it builds twice.
REPRO = $(BUILD)-reproducible
reproducible: deps
	@set -e; rm -rf "$(REPRO)"; \
	for dir in one another-folder; do \
	  cmake -S . -B "$(REPRO)/$$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; \
	  cmake --build "$(REPRO)/$$dir" -j $(JOBS) --target quorvex quorvex-drive >/dev/null; \
	done; \
	status=0; \
	for program in quorvex quorvex-drive; do \
	  strip -o "$(REPRO)/$$program.one" "$(REPRO)/one/$$program"; \
	  strip -o "$(REPRO)/$$program.another" "$(REPRO)/another-folder/$$program"; \
	  if cmp -s "$(REPRO)/$$program.one" "$(REPRO)/$$program.another"; then \
	    echo "$$program: identical ($$(sha256sum < "$(REPRO)/$$program.one" | cut -c1-16))"; \
	  else \
	    echo "$$program: the two builds differ" >&2; status=1; \
	  fi; \
	done; \
	exit $$status

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own; the first error a
# sanitizer sees ends the program that made it.  Built without precompiled
# headers, so that a file that does not include what it uses fails here.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) $(call generator,$(ASAN_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# BENCH_COMPARE: another build of quorvex to time the Go runs against
# (`make bench BENCH_COMPARE=/path/to/an/older/quorvex`).
BENCH_ROUNDS  ?= 20
BENCH_COMPARE ?=
# `make bench TIMEOUT_BENCH=1` adds the two minutes of bench-timeout.
bench: build
	@$(BUILD)/tests/quorvex_benchmarks
	@python3 tests/benchmarks/go_rounds.py --quorvex $(BUILD)/quorvex --drive-tool $(BUILD)/quorvex-drive \
	  --rounds $(BENCH_ROUNDS) $(if $(BENCH_COMPARE),--compare "$(BENCH_COMPARE)")
	@python3 tests/campaign/runs_per_second.py "$(abspath $(BUILD))" $(JOBS)
	@python3 tests/benchmarks/idle_cpu.py $(BUILD)/quorvex
	@python3 tests/iscsi/with_tgtd.py $(BUILD)/tests/iscsi_benchmark
	@if [ -n "$(TIMEOUT_BENCH)" ]; then $(MAKE) bench-timeout; fi

# The engine's longest time-out (121 counts) in real time, against its 119.63 s.
bench-timeout: programs
	@python3 tests/benchmarks/timeout_real_time.py $(BUILD)/quorvex

# The whole fault campaigns: a Go with formatting on a factory drive, a Save
# and a Restore on a drive running its stored code; every command, every
# fault kind, all three operators; each into CAMPAIGN_DIR/ACTION (CSV, SVG,
# HTML page, reproducers of bad runs).
CAMPAIGN_DIR ?= campaign-results
campaign: build
	@status=0; for action in G S R; do \
	  QUORVEX_DRIVE="$(QUORVEX_DRIVE)" bash tests/campaign/prepare_folder.sh $$action "$(CAMPAIGN_DIR)/$$action-folder" || exit 1; \
	  echo "campaign $$action:"; \
	  $(BUILD)/quorvex-campaign "$(CAMPAIGN_DIR)/$$action-folder" --action $$action --policy all -j $(JOBS) \
	    --out "$(CAMPAIGN_DIR)/$$action" > "$(CAMPAIGN_DIR)/$$action.txt"; rc=$$?; \
	  [ $$rc -le 1 ] || exit $$rc; [ $$rc -eq 0 ] || status=1; \
	  tail -1 "$(CAMPAIGN_DIR)/$$action.txt"; \
	done; exit $$status

# The same campaigns over the folders' variants (quorvex-campaign --folders),
# each into CAMPAIGN_DIR/ACTION-folders; the Go's commands thinned to every
# CAMPAIGN_FOLDERS_EVERY-th (some forty variants of its folder, each a whole
# campaign), the Save's and the Restore's all.
CAMPAIGN_FOLDERS_EVERY ?= 25
campaign-folders: build
	@status=0; for action in G S R; do \
	  QUORVEX_DRIVE="$(QUORVEX_DRIVE)" bash tests/campaign/prepare_folder.sh $$action "$(CAMPAIGN_DIR)/$$action-folder" || exit 1; \
	  every=1; [ $$action = G ] && every=$(CAMPAIGN_FOLDERS_EVERY); \
	  echo "campaign $$action over the folder's variants (every $$every):"; \
	  $(BUILD)/quorvex-campaign "$(CAMPAIGN_DIR)/$$action-folder" --action $$action --policy all --folders --every $$every \
	    -j $(JOBS) --out "$(CAMPAIGN_DIR)/$$action-folders" > "$(CAMPAIGN_DIR)/$$action-folders.txt"; rc=$$?; \
	  [ $$rc -le 1 ] || exit $$rc; [ $$rc -eq 0 ] || status=1; \
	  tail -1 "$(CAMPAIGN_DIR)/$$action-folders.txt"; \
	done; exit $$status

# The fuzzers, each for FUZZ_SECONDS, JOBS compilers and fuzzers at a time
# (`make check` only replays their corpus).
fuzz: deps
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-300} FUZZ_JOBS=$(JOBS) bash tests/fuzz/run_fuzz.sh "$(CURDIR)" "$(abspath $(FUZZ_BUILD))"

# A random-key soak as long as asked (`make soak SOAK_RUNS=2000`), and the
# kill trials (KILL_TRIALS kills for each action); findings go to soak-findings
# and kill-findings.
SOAK_RUNS   ?= 500
SOAK_SEED   ?= 1
KILL_TRIALS ?= 40
soak: programs
	@status=0; \
	python3 tests/soak/soak.py --quorvex "$(QUORVEX)" --drive-tool "$(QUORVEX_DRIVE)" \
	  --runs $(SOAK_RUNS) --seed $(SOAK_SEED) --jobs $(JOBS) --findings soak-findings || status=1; \
	python3 tests/soak/kill_trials.py --quorvex "$(QUORVEX)" --drive-tool "$(QUORVEX_DRIVE)" \
	  --trials $(KILL_TRIALS) --seed $(SOAK_SEED) --findings kill-findings || status=1; \
	exit $$status

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(BUILD)-reproducible
