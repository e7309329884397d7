/*
 * Draws icons through the cache, recording each number even when drawing fails.
 */
#include "beatindicator.h"

BeatIndicator::BeatIndicator(QLabel *image, int atRest)
    : m_image(image)
    , m_icon(atRest)
{}

void BeatIndicator::show(int icon)
{
    m_icon = icon;
    m_pictures.show(m_image, icon, kSize);
}
