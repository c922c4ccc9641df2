// Bessel functions J0 and J1 as the integration needs them: the power series up to
// 16 and the leading term of the asymptotic form beyond.
#pragma once

namespace layered_elastic {

// J1(m a) of a load's radius.
double bessel_j1_of_load(double x);

// J0(m r) and J1(m r) of a load-point pair; x = 0 gives 1 and 0.
void bessel_j0_j1(double x, double& j0, double& j1);

}  // namespace layered_elastic
