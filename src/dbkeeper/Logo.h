#pragma once
class QLabel;

namespace mis::dbkeeper {

// Loads "logo.jpg" from the program's folder into a picture control, drawn unstretched from its
// top left corner. Returns false (and leaves the control empty) when there is no readable picture.
bool loadLogo(QLabel* image);

} // namespace mis::dbkeeper
