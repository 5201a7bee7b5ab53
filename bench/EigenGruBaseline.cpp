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
// Gate by gate as the model is defined: each gate's input and recurrent weights, Eigen's
// products and its coefficient-wise exp and tanh.
struct Network
{
    using Vector = Eigen::Matrix<float, 32, 1>;
    using Recurrent = Eigen::Matrix<float, 32, 32>;
    using Input = Eigen::Matrix<float, 32, 2>;

    Input wr, wz, wn;
    Recurrent ur, uz, un;
    // h is the state carried from one forward call to the next; the other vectors keep the values
    // set at creation.
    Vector bir, biz, bin, bhr, bhz, bhn, w, h, ones;
    float b;

    static Vector sigmoid (const Vector& v) { return ((-v).array().exp() + 1.0f).inverse().matrix(); }

    // Advances h by one step, so calls must follow the order of the samples. Reads two floats from
    // input.
    float forward (const float* input)
    {
        const Eigen::Map<const Eigen::Vector2f> x (input);
        const Vector r = sigmoid ((wr * x + bir) + ur * h + bhr);
        const Vector z = sigmoid ((wz * x + biz) + uz * h + bhz);
        const Vector n = ((wn * x + bin) + r.cwiseProduct (un * h + bhn)).array().tanh().matrix();
        // z near 1 keeps the old state, z near 0 takes the candidate n. The old h is read
        // coefficient by coefficient, so assigning to h in the same expression is sound.
        h = (ones - z).cwiseProduct (n) + z.cwiseProduct (h);
        return w.dot (h) + b;
    }
};

Network* network (EigenGruBaseline* handle)
{
    return reinterpret_cast<Network*> (handle);
}
} // namespace

// Reads 3489 floats: 3 x 64 input weights, 3 x 1024 recurrent weights, seven vectors of 32, then b
// at 3488. They are copied, so v need not outlive the call. The result must go to the destroy
// function of the same level.
extern "C" EigenGruBaseline* MORRASK_EIGEN_GRU_ENTRY (morrask_eigen_gru_create) (const float* v)
{
    auto* net = new Network;
    for (int i = 0; i < 32; ++i)
    {
        for (int j = 0; j < 2; ++j)
        {
            // The matrices are stored row by row in v: wz (1, 0) comes from v[64 + 2] = v[66].
            net->wr (i, j) = v[2 * i + j];
            net->wz (i, j) = v[64 + 2 * i + j];
            net->wn (i, j) = v[128 + 2 * i + j];
        }
        for (int j = 0; j < 32; ++j)
        {
            net->ur (i, j) = v[192 + 32 * i + j];
            net->uz (i, j) = v[1216 + 32 * i + j];
            net->un (i, j) = v[2240 + 32 * i + j];
        }
        net->bir (i) = v[3264 + i];
        net->biz (i) = v[3296 + i];
        net->bin (i) = v[3328 + i];
        net->bhr (i) = v[3360 + i];
        net->bhz (i) = v[3392 + i];
        net->bhn (i) = v[3424 + i];
        net->w (i) = v[3456 + i];
    }
    net->b = v[3488];
    net->h.setZero();
    net->ones.setOnes();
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
