/*
 * Hands out a fresh displayer through its base type, caching none.
 */
#include "ui/DisplayerFactory.h"

#include "ui/DesktopDisplayerRoku.h"

DesktopDisplayer* DisplayerFactory::getDisplayer()
{
    return new DesktopDisplayerRoku();
}
