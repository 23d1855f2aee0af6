// Where a raster lies on the ground: its bounds and the projection and zone codes of the GRASS
// header. A plain value class, copied field by field.
#pragma once

#include <cstdint>

class CGeoreference {
 public:
  CGeoreference();
  ~CGeoreference() {}

  void Set(double north, double south, double west, double east, int projection, int zone,
           int extra1, int extra2);
  // Leaves the two further integers as they are.
  void Set(double north, double south, double west, double east, int projection, int zone);

  CGeoreference(const CGeoreference&) = default;
  CGeoreference& operator=(const CGeoreference&) = default;

  double GetNorth() const { return m_dNorth; }
  double GetSouth() const { return m_dSouth; }
  double GetWest() const { return m_dWest; }
  double GetEast() const { return m_dEast; }
  int GetProjection() const { return m_nProjection; }
  int GetZone() const { return m_nZone; }

  // 1 when north differs from south: the default (all bounds 0) is not set.
  int IsSet() const { return m_dNorth != m_dSouth ? 1 : 0; }

 protected:
  double m_dNorth;
  double m_dSouth;
  double m_dWest;
  double m_dEast;
  int32_t m_nProjection;
  int32_t m_nZone;
  int32_t m_nExtra1;  // never set here; carried along and sent with the layer
  int32_t m_nExtra2;
};
