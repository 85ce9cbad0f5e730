#pragma once

namespace mis::gui {

// Qt's own texts (stock buttons, file dialogs, context menus) in Simplified Chinese and dates in
// the form a Chinese user reads, whatever locale the system is set to. Every window program calls
// it right after creating its application object. True when Qt's translations were found.
bool installChineseTranslations();

} // namespace mis::gui
