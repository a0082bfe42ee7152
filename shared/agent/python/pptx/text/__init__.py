"""Text frames, paragraphs, runs and fonts."""
