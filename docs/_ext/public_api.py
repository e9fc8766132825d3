"""A check of the API reference: every name in the ``__all__`` of each
module of ``public_api_modules`` must have its entry, so that a public
name added without one fails the build (which runs with -W)."""

import importlib

from sphinx.util import logging

logger = logging.getLogger(__name__)


def check(app, env):
    documented = env.get_domain("py").objects
    for module in app.config.public_api_modules:
        names = importlib.import_module(module).__all__
        missing = [f"{module}.{name}" for name in names if f"{module}.{name}" not in documented]
        if missing:
            logger.warning("public names without an entry in the API reference: %s",
                           ", ".join(missing), type="public_api")


def setup(app):
    app.add_config_value("public_api_modules", [], "env")
    app.connect("env-check-consistency", check)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
