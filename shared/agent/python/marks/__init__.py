"""Marks: the small pieces components are built from, for graphics of your own too.

Each mark draws at a centre (x, y) or in a box, in points, in the deck's theme colours by role,
and gives its shape (or a group when it draws more than one). Import them from `marks` or from
`design`: `from design import add_harvey`.

- Ratings and scores: `add_rating` (a status dot: "good", "mixed", "bad"), `add_check` (tick,
  cross or dash on a disc), `add_harvey` (a Harvey ball, 0 to 4 quarters), `add_score` (stars,
  hearts, smileys or dots), `add_traffic_light`.
- Shares from 0 to 1: `add_ring`, `add_bar`, `add_gauge`, `add_dots` (100 dots), `add_thermometer`.
- Pointing: `add_divider` (a divider pointing to a takeaway), `add_pin` (a map pin),
  `add_callout` (a note with a leader to a point), `add_bracket` (curly or square, with a label).
- `add_badge` (a disc with a number, symbol or icon), `add_device` and `device_screen` (a laptop,
  phone, tablet or monitor frame and the box of its screen, for a screenshot).

Example: `add_harvey((120, 200), 24, 3)` draws a ball three quarters full at (120, 200).
"""

from marks.ratings import CHECKS, RATINGS, add_check, add_harvey, add_rating, add_score, add_traffic_light
from marks.shares import add_bar, add_dots, add_gauge, add_ring, add_thermometer
from marks.pointing import add_bracket, add_callout, add_divider, add_pin
from marks.badges import add_badge
from marks.devices import add_device, device_screen

__all__ = ["RATINGS", "CHECKS", "add_rating", "add_check", "add_harvey", "add_divider", "add_pin",
           "add_ring", "add_bar", "add_gauge", "add_dots", "add_score", "add_traffic_light",
           "add_thermometer", "add_callout", "add_bracket", "add_badge", "add_device",
           "device_screen"]
