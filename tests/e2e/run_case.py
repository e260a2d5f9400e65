"""Runs one case module under unittest: /usr/bin/python3 -I -B run_case.py cases.test_NAME

-I keeps the caller's PYTHONPATH and user site-packages out; this folder is put on the path
here so that the velmo_e2e package and the cases import."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: run_case.py cases.test_NAME [unittest options]")
    unittest.main(module=None, argv=[sys.argv[0], "-v", *sys.argv[1:]])
