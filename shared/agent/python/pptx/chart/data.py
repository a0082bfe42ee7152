"""The categories and series a chart is drawn from."""

import numbers

from pptx._missing import Covered, module_getattr

__getattr__ = module_getattr("pptx.chart.data")


class _Series(Covered):
    def __init__(self, name, values, number_format):
        self.name = name
        self.values = tuple(values)
        self.number_format = number_format
        for value in self.values:
            if value is not None and not isinstance(value, numbers.Number):
                raise TypeError("a series' values are numbers or None; %r is neither" % (value,))


class CategoryChartData(Covered):
    def __init__(self, number_format="General"):
        self._categories = []
        self._series = []
        self.number_format = number_format

    @property
    def categories(self):
        return tuple(self._categories)

    @categories.setter
    def categories(self, values):
        self._categories = list(values)

    def add_category(self, label):
        self._categories.append(label)
        return label

    def add_series(self, name, values=(), number_format=None):
        series = _Series(name, values, number_format or self.number_format)
        self._series.append(series)
        return series

    def __iter__(self):
        return iter(self._series)

    def __len__(self):
        return len(self._series)

    def __getitem__(self, i):
        return self._series[i]


ChartData = CategoryChartData


class XyChartData(Covered):
    def __init__(self, *args, **kwargs):
        raise NotImplementedError("XY (scatter) charts aren't available in Corvella's pptx "
                                  "package; it draws column, bar, line and pie charts from "
                                  "CategoryChartData")


BubbleChartData = XyChartData
