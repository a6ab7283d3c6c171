# make demo   builds vantrel and runs it on a simulated network
# make test   builds everything and runs the whole test suite
# make deb    the Debian package (dpkg-buildflags, lintian)
# make test-clang   the unit tests built with clang++ (warnings as errors)
# make tidy   clang-tidy over src/ (.clang-tidy), its findings per check
# make test-service   the package's report service under a real systemd in
#             a Debian 12 container (root; after make deb)
# All install the missing Debian packages first when run as root (deps.sh;
# on a machine without make, run `sh deps.sh` first).

BUILD ?= build
JOBS ?= $(shell nproc)
.PHONY: all deps build test test-asan test-tsan test-clang tidy test-service demo bench deb clean

all: build

# The Debian packages all of this needs: one list, in deps.sh.
deps:
	@sh deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DVANTREL_SANITIZE=address -DVANTREL_BENCH=OFF -DVANTREL_WERROR=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DVANTREL_SANITIZE=thread -DVANTREL_BENCH=OFF -DVANTREL_WERROR=ON
	cmake --build $(BUILD)-tsan -j $(JOBS) --target discovery_tests platform_tests interrogation_tests app_tests run_tests
	cd $(BUILD)-tsan && ctest --output-on-failure -R '^(Sweep|ChildTerminal|ParallelPass|SharedPool|Report\.BlocksSideBySide|Report\.LibraryWalks|WorkerPool|JobPool|Wakeup|LibraryWalks)'

# The other compiler's warnings, as errors, and the unit tests (the end-to-end
# ones run in the builds above). Its compile database serves make tidy.
CLANG_CONFIGURE = CC=clang CXX=clang++ cmake -S . -B $(BUILD)-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DVANTREL_WERROR=ON -DVANTREL_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
test-clang: deps
	$(CLANG_CONFIGURE)
	cmake --build $(BUILD)-clang -j $(JOBS)
	cd $(BUILD)-clang && ctest --output-on-failure -j $(JOBS) -L unit

tidy: deps
	$(CLANG_CONFIGURE)
	JOBS=$(JOBS) sh cmake/tidy.sh $(BUILD)-clang

# Only what the demo runs: vantrel and the companion program beside it.
demo: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target vantrel vuvaravozid
	bash tests/simnet/demo.sh $(BUILD)/src/vantrel

bench: build
	@for b in sweep runner table_redraw answer_memory report_output; do echo "== bench_$$b"; $(BUILD)/bench/bench_$$b || exit 1; done
	@echo "== identification_fleet.sh"; bash bench/identification_fleet.sh $(BUILD)
	@echo "== identification_jobs.sh"; bash bench/identification_jobs.sh $(BUILD)
	@echo "== table_idle.sh"; bash bench/table_idle.sh $(BUILD)/src/vantrel
	@echo "== report_blocks.sh"; bash bench/report_blocks.sh $(BUILD)
	@echo "== report_fleet.sh"; bash bench/report_fleet.sh $(BUILD)

# The Debian package, with dpkg-buildflags' flags, checked by lintian.
deb: deps
	sh cmake/build_deb.sh $(BUILD)-deb

# The package built by make deb, installed in a Debian 12 container booted
# with systemd-nspawn inside the simulated network (the first run makes the
# Debian tree, cached in /var/cache/vantrel-tests). A skip (status 77: no
# nspawn here, no mirror for the tree) is said and does not fail.
test-service: deps
	@deb=$$(ls $(BUILD)-deb/vantrel_*.deb 2>/dev/null | head -1); \
	if [ -z "$$deb" ]; then echo "test-service: no package in $(BUILD)-deb; run make deb first" >&2; exit 1; fi; \
	status=0; bash tests/service/nspawn_service_test.sh "$$deb" || status=$$?; \
	if [ $$status = 77 ]; then exit 0; fi; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-clang $(BUILD)-deb
