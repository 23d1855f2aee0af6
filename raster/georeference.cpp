/*
 * Stores a raster's bounds and codes as given, with no check of their order or range.
 */
#include "raster/georeference.h"

CGeoreference::CGeoreference()
    : m_dNorth(0.0),
      m_dSouth(0.0),
      m_dWest(0.0),
      m_dEast(0.0),
      m_nProjection(1),
      m_nZone(11),
      m_nExtra1(0),
      m_nExtra2(0) {}

// Goes through the shorter form, so the bounds and codes are assigned in one place.
void CGeoreference::Set(double north, double south, double west, double east, int projection,
                        int zone, int extra1, int extra2) {
  Set(north, south, west, east, projection, zone);
  m_nExtra1 = extra1;
  m_nExtra2 = extra2;
}

void CGeoreference::Set(double north, double south, double west, double east, int projection,
                        int zone) {
  m_dNorth = north;
  m_dSouth = south;
  m_dWest = west;
  m_dEast = east;
  m_nProjection = projection;
  m_nZone = zone;
}
