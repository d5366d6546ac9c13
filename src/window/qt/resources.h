#pragma once
// The program's compiled-in resources (resources/pyrelle.qrc): icon 128 and its sizes.

#include <QIcon>

namespace pyrelle {

// The application icon, in every size it is drawn at. Loads the resources on first use.
QIcon applicationIcon();

}  // namespace pyrelle
