"""Timeline. A row of dated steps."""


class Timeline:
    def draw(self, slide, steps):
        """Draws the steps from left to right."""
