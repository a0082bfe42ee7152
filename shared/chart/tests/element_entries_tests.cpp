namespace chart {}
