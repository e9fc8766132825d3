# Every target runs inside the project's toolchain (tools/env), which it
# provisions on first use.
ENV := tools/env

# The suite runs on up to four processes (pytest-xdist), each test whole on
# one of them; a test's threads are its own.
PYTEST_PARALLEL := -n auto --maxprocesses=4 --dist worksteal

.PHONY: build test build-ft test-ft exec-ft demo docs bench test-sanitize fuzz exec wheel test-wheel
build:
	$(ENV) tools/build

test: build
	$(ENV) python -m pytest $(PYTEST_PARALLEL)

# The same on the free-threaded CPython 3.14 (python3.14t), which tools/env
# builds once from ../shared/cpython when there is none on PATH.
build-ft:
	$(ENV) --ft tools/build

test-ft: build-ft
	$(ENV) --ft python -m pytest $(PYTEST_PARALLEL)

# make exec-ft CMD='python -m pytest tests/test_threads.py'
exec-ft: build-ft
	$(ENV) --ft bash -c '$(CMD)'

# The aperture picture, its array and the area check, into build/demo.
demo: build
	$(ENV) python -m lirvek.demo --out build/demo

# The documentation site, into build/docs/html: the API reference from the
# docstrings, the gallery and the recipes run, warnings as errors (-W) and
# every internal reference checked (-n).  Offline: no external link check.
# The API pages are made anew each time, so that none outlives its name.
docs: build
	rm -rf docs/api/generated
	$(ENV) --group docs sphinx-build -W -n --keep-going -q -b html -d build/docs/doctrees docs build/docs/html

# The wheels for both interpreters (cp314 and the free-threaded cp314t),
# repaired by auditwheel so that they carry Highway, into build/<env>/wheels;
# then the test suite against each, installed in a fresh environment where
# the system's Highway cannot be loaded.
wheel:
	$(ENV) --group wheel tools/wheel
	$(ENV) --ft --group wheel tools/wheel

test-wheel: wheel
	$(ENV) --hide-highway tools/test-wheel python $(PYTEST_PARALLEL)
	$(ENV) --ft --hide-highway tools/test-wheel python $(PYTEST_PARALLEL)

# The whole test suite against an ASan + UBSan build of the module.
test-sanitize:
	$(ENV) tools/test-sanitize $(PYTEST_PARALLEL)

# Differential fuzzing of the array forms on every dispatch target,
# FUZZ_SECONDS in all, FUZZ_JOBS workers per run:
# make fuzz FUZZ_SECONDS=3600 FUZZ_JOBS=4
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) $(ENV) tools/fuzz

# make bench [BENCH_ARGS=--quick]: tables on stdout, JSON and plot under build/.
# make bench BENCH_SAMPLE=epyc [BENCH_ARGS=--one-target]: a full run, then kept
# in bench/sample/epyc/ (numbered after the runs there) and the figures of the
# README and docs/benchmarks.md made again from bench/sample/; those figures
# alone: make exec CMD='python -m bench.readme'.
BENCH_SAMPLE ?=
bench: build
	$(ENV) --group bench python -m bench $(BENCH_ARGS) $(if $(BENCH_SAMPLE),--sample $(BENCH_SAMPLE))

# make exec CMD='python -c "import _lirvek"'
exec: build
	$(ENV) bash -c '$(CMD)'
