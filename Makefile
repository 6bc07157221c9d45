# Two commands set everything up on a fresh machine:
#   make run    build, prepare a scratch bench folder and start the utility in it
#   make check  build and run every test
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
BENCH_DIR  ?= bench-folder
JOBS       ?= $(shell nproc)

PACKAGES = cmake g++ make python3 libgtest-dev libgmock-dev libbenchmark-dev \
           libncurses-dev tmux clang libclang-rt-14-dev \
           pkg-config libiscsi-dev tgt

.PHONY: all deps configure build run check bench fuzz clean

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

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@mkdir -p $(BENCH_DIR)
	@cd $(BENCH_DIR) && { [ -f korva.drive ] || ../$(BUILD)/quorvex-drive create korva.drive; } \
	  && ../$(BUILD)/quorvex-drive samples . \
	  && ../$(BUILD)/quorvex

check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/tests/quorvex_benchmarks
	@python3 tests/benchmarks/idle_cpu.py $(BUILD)/quorvex
	@python3 tests/iscsi/with_tgtd.py $(BUILD)/tests/iscsi_benchmark

# A longer fuzz run than the one `make check` does.
fuzz: deps
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-300} bash tests/fuzz/run_fuzz.sh $(CURDIR) $(CURDIR)/$(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
