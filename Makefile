# Every target runs inside the project's toolchain (tools/env), which it
# provisions on first use.
ENV := tools/env

.PHONY: build test bench exec
build:
	$(ENV) tools/build

test: build
	$(ENV) python -m pytest

# make bench [BENCH_ARGS=--quick]: tables on stdout, JSON and plot under build/
bench: build
	$(ENV) --group bench python -m bench $(BENCH_ARGS)

# make exec CMD='python -c "import _lirvek"'
exec: build
	$(ENV) bash -c '$(CMD)'
