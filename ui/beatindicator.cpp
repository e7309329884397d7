/*
 * Shows beat pictures on one label, at a fixed size, through a cache.
 */
#include "beatindicator.h"

BeatIndicator::BeatIndicator(QLabel *image)
    : m_image(image)
{}

void BeatIndicator::show(int icon)
{
    m_pictures.show(m_image, icon, kSize);
}
