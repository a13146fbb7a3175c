#pragma once

namespace services {

// Where the device's top points. A desktop window does not turn: the source answers portrait unless told
// otherwise (tests, or the "orientation" setting: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right).
class OrientationSource {
public:
    enum Orientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4 };

    static OrientationSource& shared();

    Orientation orientation() const;
    void setOrientation(Orientation orientation) { m_override = orientation; }

private:
    int m_override = 0;
};

}
