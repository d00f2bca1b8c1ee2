#pragma once

#include <QHash>
#include <QString>

namespace app::standalone::controllers {

// The handlers' dialog titles and messages, each mapped to its "dialog.message." key. Built on
// the first call and never changed afterwards.
const QHash<QString, QString>& dialogMessageLiteralKeys();

} // namespace app::standalone::controllers
