#!/usr/bin/env python3
"""Reads the macOS bundle's Info.plist, generated from its template as a Mac build would, and checks
what macOS needs from it: the bundle id, the oldest system, and the local network declarations
without which browsing for the phone is refused.

    macos_info_plist_test.py Info.plist VERSION Protocol.h
"""
import plistlib
import re
import sys
import unittest

PLIST, VERSION, PROTOCOL = sys.argv[1:4]


class InfoPlist(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PLIST, "rb") as file:
            cls.info = plistlib.load(file, fmt=plistlib.FMT_XML)

    def test_identifies_the_application_bundle(self):
        cases = {
            "CFBundleIdentifier": "org.orrila.Orrila",
            "CFBundleName": "Orrila",
            "CFBundleExecutable": "orrila",
            "CFBundlePackageType": "APPL",
            "CFBundleShortVersionString": VERSION,
            "CFBundleVersion": VERSION,
            "LSMinimumSystemVersion": "13.0",
            "NSPrincipalClass": "NSApplication",
        }
        for key, expected in cases.items():
            with self.subTest(key=key):
                self.assertEqual(self.info.get(key), expected)

    def test_declares_the_service_it_browses_for(self):
        # The service type the program browses, as a bundle declares it: without the final dot.
        with open(PROTOCOL, encoding="utf-8") as file:
            browsed = re.search(r'serviceType\s*=\s*QStringLiteral\("([^"]+)"\)', file.read())
        self.assertIsNotNone(browsed, "no serviceType in " + PROTOCOL)
        self.assertEqual(self.info.get("NSBonjourServices"), [browsed.group(1).rstrip(".")])

    def test_says_why_it_uses_the_local_network(self):
        reason = self.info.get("NSLocalNetworkUsageDescription", "")
        self.assertIn("local network", reason)
        self.assertIn("phone", reason)
        self.assertTrue(reason.endswith("."), reason)

    def test_every_value_was_filled_in(self):
        def strings(value):
            if isinstance(value, dict):
                for item in value.values():
                    yield from strings(item)
            elif isinstance(value, list):
                for item in value:
                    yield from strings(item)
            elif isinstance(value, str):
                yield value

        for text in strings(self.info):
            with self.subTest(text=text):
                self.assertTrue(text.strip())
                self.assertNotIn("${", text)
                self.assertNotIn("@", text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
