"""The blank presentation Presentation() starts from, built from XML text."""
