# Every target runs inside the project's toolchain (tools/env), which it
# provisions on first use.
ENV := tools/env

.PHONY: build test exec
build:
	$(ENV) tools/build

test: build
	$(ENV) python -m pytest

# make exec CMD='python -c "import _lirvek"'
exec: build
	$(ENV) bash -c '$(CMD)'
