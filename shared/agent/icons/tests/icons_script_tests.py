#!/usr/bin/env python3
"""scripts/icons.py: SVG path data rewritten on the 2560 grid (absolute M, L, Q, C, Z, whole
numbers), and the package catalog's reading."""
import importlib.util
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))))
spec = importlib.util.spec_from_file_location("icons", os.path.join(ROOT, "scripts", "icons.py"))
icons = importlib.util.module_from_spec(spec)
spec.loader.exec_module(icons)


class PathConversion(unittest.TestCase):
    CASES = [
        # (what, SVG path data, the index's path)
        ("absolute lines", "M10 20L30 40Z", "M100 200L300 400Z"),
        ("an empty path stays empty", "", ""),
        ("relative commands add up exactly", "m10.1,20.2l.1.1l-.2-.2z", "M101 202L102 203L100 201Z"),
        ("horizontal and vertical lines", "M1 2H5V7h-2v-3Z", "M10 20L50 20L50 70L30 70L30 40Z"),
        ("pairs after a move are lines", "M0 0 10 0 10 10z", "M0 0L100 0L100 100Z"),
        ("pairs after a relative move are relative lines", "m1 1 2 0 0 2z",
         "M10 10L30 10L30 30Z"),
        ("a move after a close starts from the subpath's start", "M10 10h10v10zm5 5h1v1z",
         "M100 100L200 100L200 200ZM150 150L160 150L160 160Z"),
        ("halves round away from zero", "M.05-.05L1.25-1.25Z", "M1 -1L13 -13Z"),
        ("exponents and numbers run together", "M1e1.5L-1-2Z", "M100 5L-10 -20Z"),
        ("cubic curves", "M0 0C1 2 3 4 5 6Z", "M0 0C10 20 30 40 50 60Z"),
        ("relative cubic curves", "M1 1c1 1 2 2 3 3Z", "M10 10C20 20 30 30 40 40Z"),
        ("S reflects the last cubic control point", "M0 0C10 0 20 10 20 20S30 40 40 40Z",
         "M0 0C100 0 200 100 200 200C200 300 300 400 400 400Z"),
        ("S after no cubic starts at the current point", "M5 5L10 10S20 20 30 30Z",
         "M50 50L100 100C100 100 200 200 300 300Z"),
        ("relative S", "M0 0c1 0 2 1 2 2s1 2 2 2Z", "M0 0C10 0 20 10 20 20C20 30 30 40 40 40Z"),
        ("quadratic curves, absolute and relative", "M0 0Q1 2 3 4q1 1 2 2Z",
         "M0 0Q10 20 30 40Q40 50 50 60Z"),
        ("T reflects the last quadratic control point", "M0 0Q10 0 10 10T20 20Z",
         "M0 0Q100 0 100 100Q100 200 200 200Z"),
        ("T after no quadratic starts at the current point", "M0 0L1 1T2 2Z",
         "M0 0L10 10Q10 10 20 20Z"),
        ("S after a quadratic does not reflect it", "M0 0Q1 0 1 1S2 2 3 3Z",
         "M0 0Q10 0 10 10C10 10 20 20 30 30Z"),
        ("a quarter circle is one cubic", "M0 10A10 10 0 0 1 10 0Z", "M0 100C0 45 45 0 100 0Z"),
        ("a relative arc with its flags run together", "m0 10a10 10 0 0110-10z",
         "M0 100C0 45 45 0 100 0Z"),
        ("a half circle is two cubics", "M0 0A5 5 0 0 0 10 0Z",
         "M0 0C0 28 22 50 50 50C78 50 100 28 100 0Z"),
        ("radii too short to reach the end grow", "M0 0A1 1 0 0 0 10 0Z",
         "M0 0C0 28 22 50 50 50C78 50 100 28 100 0Z"),
        ("the large-arc flag takes the long way", "M0 10A10 10 0 1 0 10 0Z",
         "M0 100C0 155 45 200 100 200C155 200 200 155 200 100C200 45 155 0 100 0Z"),
        ("an arc without a radius is a line", "M0 0A0 5 0 0 1 10 10Z", "M0 0L100 100Z"),
        ("an arc to its own start draws nothing", "M1 1L2 2A5 5 0 0 1 2 2Z", "M10 10L20 20Z"),
        ("an open subpath is closed", "M0 0L1 1M2 2L3 3", "M0 0L10 10ZM20 20L30 30Z"),
        ("a move that nothing follows is dropped", "M0 0L1 1ZM5 5", "M0 0L10 10Z"),
    ]

    def test_path_data_becomes_absolute_whole_numbers_on_the_grid(self):
        for what, data, expected in self.CASES:
            with self.subTest(what):
                self.assertEqual(icons.convert_path(data), expected)

    def test_bad_path_data_is_refused(self):
        for what, data in [
            ("an unknown command", "M0 0X1 1"),
            ("numbers before any command", "10 10"),
            ("a path that does not begin with a move", "L1 1Z"),
            ("a missing number", "M0 0L1Z"),
            ("a bad arc flag", "M0 0A1 1 0 2 1 5 5Z"),
        ]:
            with self.subTest(what):
                with self.assertRaises(icons.IconsError):
                    icons.convert_path(data)


class CatalogReading(unittest.TestCase):
    CATALOG = """var t = /* @__PURE__ */ ((i) => (i.REGULAR = "regular", i))(t || {}), e = /* @__PURE__ */ ((i) => (i.BRAND = "brands", i.HEALTH = "health & wellness", i))(e || {}), a = /* @__PURE__ */ ((i) => (i.BRAND = "brands", i))(a || {});
const n = [
  {
    name: "caduceus-staff",
    alias: { name: "caduceus", pascal_name: "Caduceus" },
    categories: [e.HEALTH],
    figma_category: a.BRAND,
    tags: ["*new*", "médecine", "±"],
    codepoint: 58e3,
    published_in: 2.1
  },
  {
    name: "acme-logo",
    categories: [
      e.BRAND
    ],
    tags: ["logos"]
  }
];
export {
  a as FigmaCategory,
  e as IconCategory,
  t as IconStyle,
  n as icons
};
"""

    def test_the_catalog_gives_names_categories_and_tags(self):
        catalog = icons.read_catalog(self.CATALOG)
        self.assertEqual([(icon["name"], icon["categories"], icon["tags"]) for icon in catalog], [
            ("caduceus-staff", ["health & wellness"], ["*new*", "médecine", "±"]),
            ("acme-logo", ["brands"], ["logos"]),
        ])

    def test_the_document_has_its_keys_in_order_and_one_icon_a_line(self):
        text = icons.write_index({"source": "S", "grid": 2560, "styles": ["regular"],
                                  "icons": [{"name": "a", "tags": ["é"]}, {"name": "b"}]})
        self.assertEqual(text, '{"source":"S","grid":2560,"styles":["regular"],"icons":[\n'
                               '{"name":"a","tags":["é"]},\n{"name":"b"}\n]}\n')


if __name__ == "__main__":
    unittest.main()
