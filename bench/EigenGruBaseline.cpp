// Built once per level with MORRASK_EIGEN_GRU_LEVEL (v2, v3 or v4) naming the entry points.
#include "bench/EigenGruBaseline.h"

#include <Eigen/Core>

#ifndef MORRASK_EIGEN_GRU_LEVEL
 #error "bench/EigenGruBaseline.cpp is built once per level with MORRASK_EIGEN_GRU_LEVEL defined"
#endif

// The paste needs two steps because operands of ## are not macro-expanded: JOIN expands the level
// first, then JOIN2 glues it on. With the level set to v3, ENTRY (morrask_eigen_gru_create) gives
// morrask_eigen_gru_create_v3.
#define MORRASK_EIGEN_GRU_JOIN2(name, level) name##_##level
#define MORRASK_EIGEN_GRU_JOIN(name, level) MORRASK_EIGEN_GRU_JOIN2 (name, level)
#define MORRASK_EIGEN_GRU_ENTRY(name) MORRASK_EIGEN_GRU_JOIN (name, MORRASK_EIGEN_GRU_LEVEL)

namespace
{
// As a user of Eigen would write it from PyTorch's layout: the three gates' input and recurrent
// weights as one 96 x 2 and one 96 x 32 matrix (rows r, z, n), one product each, Eigen's
// coefficient-wise exp and tanh.
struct Network
{
    static constexpr int units = 32, gateRows = 3 * units;
    using Vector = Eigen::Matrix<float, units, 1>;
    using Gates = Eigen::Matrix<float, gateRows, 1>;

    Eigen::Matrix<float, gateRows, 2> inputWeights;
    Eigen::Matrix<float, gateRows, units> recurrentWeights;
    Gates inputBias, recurrentBias;
    Vector outputWeights, h = Vector::Zero();
    float outputBias = 0.0f;

    static Vector sigmoid (const Vector& v) { return (1.0f + (-v).array().exp()).inverse().matrix(); }

    float forward (const float* input)
    {
        const Gates x = inputWeights * Eigen::Map<const Eigen::Vector2f> (input) + inputBias;
        const Gates u = recurrentWeights * h + recurrentBias;
        const Vector r = sigmoid (x.head<units>() + u.head<units>());
        const Vector z = sigmoid (x.segment<units> (units) + u.segment<units> (units));
        const Vector n = (x.tail<units>() + r.cwiseProduct (u.tail<units>())).array().tanh().matrix();
        h = (Vector::Ones() - z).cwiseProduct (n) + z.cwiseProduct (h);
        return outputWeights.dot (h) + outputBias;
    }
};

template <int rows, int columns>
using RowMajor = Eigen::Map<const Eigen::Matrix<float, rows, columns, Eigen::RowMajor>>;

Network* network (EigenGruBaseline* handle)
{
    return reinterpret_cast<Network*> (handle);
}
} // namespace

extern "C" EigenGruBaseline* MORRASK_EIGEN_GRU_ENTRY (morrask_eigen_gru_create) (const float* v)
{
    // weight_ih, weight_hh (both row-major), bias_ih, bias_hh, then the linear layer's weights and bias.
    auto* net = new Network;
    net->inputWeights = RowMajor<Network::gateRows, 2> (v);
    net->recurrentWeights = RowMajor<Network::gateRows, Network::units> (v + 192);
    net->inputBias = Eigen::Map<const Network::Gates> (v + 3264);
    net->recurrentBias = Eigen::Map<const Network::Gates> (v + 3360);
    net->outputWeights = Eigen::Map<const Network::Vector> (v + 3456);
    net->outputBias = v[3488];
    return reinterpret_cast<EigenGruBaseline*> (net);
}

extern "C" float MORRASK_EIGEN_GRU_ENTRY (morrask_eigen_gru_forward) (EigenGruBaseline* net, const float* input)
{
    return network (net)->forward (input);
}

extern "C" void MORRASK_EIGEN_GRU_ENTRY (morrask_eigen_gru_destroy) (EigenGruBaseline* net)
{
    delete network (net);
}
