// The receive pane assembly: the column around the receive view (badges, bars, find bar,
// frames panel, plot panel) and its wiring to the pane.
#include "terminal/serialportwidget.h"

void SerialPortWidget::setupReceiveFindBar() {}
