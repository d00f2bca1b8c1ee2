#pragma once

#include <QString>

namespace services {

// The saved interface state of the main window.
struct StandaloneUiState {
    int defaultGridRows = 1; // always 1..3
    int defaultGridCols = 1; // always 1..3
    QString primaryToolButtonId = QStringLiteral("window-level"); // never blank
    bool leftPanelVisible = true;
    bool rightPanelVisible = true;
    bool toolPanelVisible = true;
};

} // namespace services
