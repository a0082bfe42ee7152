"""Charts of the column, bar, line and pie families."""
