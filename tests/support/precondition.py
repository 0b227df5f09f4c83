"""A test's precondition that is missing (a program, root, a device file, a build).

The test is skipped and says why. Under CI (CI set to "true" or "1") `make test` has installed every
one of them, so a missing one means a broken set-up: the test fails with the reason instead.
"""
import os
import unittest


def under_ci():
    return os.environ.get("CI", "") in ("true", "1")


def precondition_missing(reason):
    """Ends the test (or setUp, setUpClass, setUpModule) with `reason`: a skip, or under CI a failure."""
    if under_ci():
        raise AssertionError(f"missing under CI, where it must be installed: {reason}")
    raise unittest.SkipTest(reason)
